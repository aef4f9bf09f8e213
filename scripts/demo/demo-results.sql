set list off;
select ID, CHASSI, STATUS_CONSISTENCIA from INT_CHAMADA_RECALL order by ID;
select CHASSI, cast(CAMPANHA as varchar(10)) as CAMPANHA, STATUS,
       cast(DESCR_CAMPANHA as varchar(50)) as DESCR_CAMPANHA
  from INT_RECALL_VEICULO order by CHASSI, CAMPANHA;
